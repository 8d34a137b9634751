#include "platform/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/fd_writes.hpp"

namespace ov::platform {

Result<OutputFile> OutputFile::create(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    return OutputFile(fd);
}

namespace {

// A descriptor closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(-1); }
    void reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// Walks the folders of a relative path below a root, one name at a time: each is opened from
// the one before it, never through a link. The root itself is named whole, links and all.
class FolderWalk {
public:
    explicit FolderWalk(const std::filesystem::path& root) : m_root(root) {}

    // Where `name` is, for the *at calls: the folder reached so far, or the root's path.
    int at() const { return m_folder.get() >= 0 ? m_folder.get() : AT_FDCWD; }
    std::string place(const std::filesystem::path& name) const {
        return m_folder.get() >= 0 ? name.string() : (m_root / name).string();
    }

    // Enters the folder `name`, created when missing and `create` says so; errno on failure.
    bool enter(const std::filesystem::path& name, bool create, bool& created) {
        const auto where = place(name);
        constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(at(), where.c_str(), FLAGS);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(at(), where.c_str(), 0755) != 0 && errno != EEXIST) return false;
            created = true;
            fd = ::openat(at(), where.c_str(), FLAGS);
        }
        if (fd < 0) return false;
        m_folder.reset(fd);
        return true;
    }

    // The folder reached, given up to the caller (the root, opened now, when none was entered);
    // -1 with errno on failure.
    int release() {
        if (m_folder.get() < 0) return ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_folder.release();
    }

private:
    std::filesystem::path m_root;
    Descriptor m_folder;
};

}  // namespace

Result<FolderBelow> create_folders_below(const std::filesystem::path& root,
                                         const std::filesystem::path& relative) {
    FolderWalk walk(root);
    std::size_t count = 0;
    for (const auto& folder : relative) {
        bool created = false;
        if (!walk.enter(folder, true, created)) return fail(system_error(errno));
        // Below a folder just created, every folder is new.
        count = created ? count + 1 : 0;
    }
    const int fd = walk.release();
    if (fd < 0) return fail(system_error(errno));
    return FolderBelow(fd, count);
}

Result<OutputFile> FolderBelow::create_file(const std::filesystem::path& name) const {
    const int fd = ::openat(static_cast<int>(m_handle), name.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    return OutputFile(fd);
}

FolderBelow::FolderBelow(FolderBelow&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_created(other.m_created) {}

FolderBelow& FolderBelow::operator=(FolderBelow&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
        m_created = other.m_created;
    }
    return *this;
}

FolderBelow::~FolderBelow() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

Result<void> OutputFile::write(std::string_view bytes) {
    return write_all(static_cast<int>(m_handle), bytes);
}

Result<void> OutputFile::close() {
    const int fd = static_cast<int>(std::exchange(m_handle, -1));
    if (fd >= 0 && ::close(fd) != 0) return fail(system_error(errno));
    return {};
}

}  // namespace ov::platform
