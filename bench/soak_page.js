// The soak run's page driver, added to every page of the site by bench/soak.py. It sends a
// steady stream of page messages (valid, invalid, nested and huge ones), asks for the game view
// now and then, tells the soak run how many messages it has sent, and navigates the site.
(function () {
  'use strict';
  const ipc = window.ipc;
  if (!ipc || !window.ovNative) return;
  const settings = window.ovSoak || {};
  const intervalMs = settings.intervalMs ?? 20;
  const navigateMs = settings.navigateMs || 15000;
  const playMs = settings.playMs || 10000;

  const nested = (depth) => '{"t":"x-soak","v":' + '['.repeat(depth) + ']'.repeat(depth) + '}';
  const huge = '{"t":"x-soak","v":"' + 'x'.repeat(1 << 20) + '"}';
  const kinds = [
    () => '{"t":"login-cancel"}',
    () => '{"t":"ticket","id":1,"status":200,"body":{"ticket":"none pending"}}',
    () => '{"t":"x-soak","n":' + sent + '}',
    () => 'not json at all',
    () => '{"t":"ready","user":',
    () => '["ready"]',
    () => '{"t":5}',
    () => nested(200),
    () => nested(5000),
    () => '{"t":"login-reopen"}',
  ];

  let sent = Number(sessionStorage.getItem('ov-soak-sent') || 0);
  const send = (text) => { ipc.postMessage(text); sent += 1; };
  const report = () => {
    sessionStorage.setItem('ov-soak-sent', String(sent));
    fetch('/soak/sent?n=' + sent, {method: 'POST', cache: 'no-store'}).catch(() => {});
  };

  // An interval of 0 sends no messages: a run to compare with, navigating and playing only.
  if (intervalMs > 0) {
    setInterval(() => {
      send(kinds[sent % kinds.length]());
      if (sent % 500 === 0) send(huge);
    }, intervalMs);
  }
  setInterval(report, 2000);
  setTimeout(() => window.ovNative.play({test: true}), playMs / 2);
  setInterval(() => window.ovNative.play({test: true}), playMs);
  setTimeout(() => { report(); location.href = '/?soak=' + sent; }, navigateMs);
})();
