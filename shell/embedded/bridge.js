/*
 * Oakvale desktop bridge: for the developers of the Oakvale site.
 *
 * The Oakvale desktop app runs this script at the start of every page it shows, before the
 * page's own scripts. On the site's own origin (scheme, host and port) it defines
 * `window.ovNative`; a page that finds it knows that it runs inside the desktop app. Anywhere
 * else it defines nothing.
 *
 *   ovNative.api         the version of this bridge (1)
 *   ovNative.version     the app's version, for comparison with the page's own
 *   ovNative.platform    the app's platform, e.g. "windows-x86_64"
 *   ovNative.mustUpdate  true: the app is too old for the site; offer only an update
 *   ovNative.game        true: the native game view is on
 *   ovNative.play(opts)  starts the native game view: the app asks the page for a play ticket
 *                        (GET /api/play/ticket), hides the site's menus and hands the ticket,
 *                        the page's URL and opts to the game view
 *
 * Events come back as the window event "ov-native"; its detail has a "t" of "game-end" (the
 * game view has closed, the menus are back) or "ticket-error" (with the ticket's "status").
 *
 * The app logs the player in before it shows the site (its own login screen, then the Discord
 * login in the system browser) and hands the session over as the site's own "ov_session"
 * cookie, so a page needs nothing new for the login. The app watches the page's requests to
 * /api/auth/logout and /api/auth/delete and returns to its login screen after either, and asks
 * /api/auth/me who is logged in once each page has loaded.
 */
(function () {
    'use strict';
    if (window.ovNative) return;
    var cfg = __OV_NATIVE_CFG__;
    if (location.origin !== cfg.site) return;

    var ipc = window.ipc;
    function post(message) {
        ipc.postMessage(JSON.stringify(message));
    }

    var pageFetch = window.fetch;
    var leavingRoute = /\/api\/auth\/(logout|delete)\b/;
    function watchedFetch(input) {
        var url = typeof input === 'string' ? input
            : input && input.url !== undefined ? String(input.url) : '';
        var answer = pageFetch.apply(this, arguments);
        if (leavingRoute.test(url)) {
            var loggedOut = function () { post({t: 'logout'}); };
            answer.then(loggedOut, loggedOut);
        }
        return answer;
    }
    window.fetch = watchedFetch;

    function askSite(path) {
        return watchedFetch(path, {credentials: 'same-origin', cache: 'no-store'})
            .then(function (response) {
                return response.json().then(function (body) {
                    return {status: response.status, body: body};
                });
            });
    }

    window.ovNative = {
        api: 1,
        version: cfg.version,
        platform: cfg.platform,
        mustUpdate: cfg.mustUpdate,
        game: !!cfg.game,
        play: function (opts) {
            if (cfg.game) post({t: 'play', opts: opts || {}});
        },
        _ticket: function (id) {
            askSite('/api/play/ticket').then(function (answer) {
                post({t: 'ticket', id: id, status: answer.status, body: answer.body});
            }, function (failure) {
                post({t: 'ticket', id: id, status: 0, body: {error: String(failure)}});
            });
        },
        _emit: function (detail) {
            window.dispatchEvent(new CustomEvent('ov-native', {detail: detail}));
        }
    };

    function ready() {
        askSite('/api/auth/me').then(function (answer) {
            var user = answer.body !== null && typeof answer.body === 'object'
                ? answer.body.user : undefined;
            post({t: 'ready', href: location.href, title: document.title,
                  user: user ? user.name : null});
        }, function () {
            post({t: 'ready', href: location.href, title: document.title, user: null, err: true});
        });
    }
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', ready);
    else
        ready();

    if (cfg.game) {
        window.addEventListener('keydown', function (event) {
            if (event.key === 'F9') post({t: 'play', opts: {test: true}});
        });
    }
})();
