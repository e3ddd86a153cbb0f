#include "refhost/services/RefAtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Reason(int error) {
    return error == 0 ? std::string("unknown error") : std::string(std::strerror(error));
}

// The process's umask, read without changing it (umask() would change it for
// every thread for a moment); 022 when the kernel does not say.
mode_t ProcessUmask() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 022;
    char line[256];
    unsigned mask = 022;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
    return static_cast<mode_t>(mask);
}

} // namespace

RefAtomicFile::RefAtomicFile(const std::string& target) : fTarget(target) {
    if (target.empty()) throw RefWriteError("the output path is empty: cannot write a file there");
    std::vector<char> name(target.begin(), target.end());
    static const char kSuffix[] = ".tmpXXXXXX";
    name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix); // with the terminator
    // mkstemp opens with O_CREAT | O_EXCL: an existing name, link or not, is skipped.
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        throw RefWriteError(target + ": cannot create a temporary file beside it (" +
                            Reason(error) + ")");
    }
    fDescriptor = descriptor;
    fTemporary = name.data();
    // mkstemp makes the file 0600: the finished file keeps the mode of the one it
    // replaces, or gets the mode a new file would have.
    struct stat existing;
    fchmod(fDescriptor, stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                             : (0666 & ~ProcessUmask()));
}

RefAtomicFile::~RefAtomicFile() {
    Abandon();
}

void RefAtomicFile::Abandon() {
    if (fDescriptor >= 0) {
        close(fDescriptor);
        fDescriptor = -1;
    }
    if (!fTemporary.empty()) {
        unlink(fTemporary.c_str());
        fTemporary.clear();
    }
}

void RefAtomicFile::Fail(const std::string& what, int error) {
    Abandon();
    throw RefWriteError(fTarget + ": " + what + " (" + Reason(error) + ")");
}

void RefAtomicFile::Write(const void* data, size_t size) {
    if (fDescriptor < 0) throw RefWriteError(fTarget + ": the file is no longer open");
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fDescriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write the file", errno);
        }
        // A write that takes nothing (a full device) would loop forever.
        if (written == 0) Fail("cannot write the file", ENOSPC);
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

uint64_t RefAtomicFile::Tell() const {
    const off_t position = lseek(fDescriptor, 0, SEEK_CUR);
    if (position < 0) throw RefWriteError(fTarget + ": cannot tell the write position");
    return static_cast<uint64_t>(position);
}

void RefAtomicFile::Seek(uint64_t position) {
    if (lseek(fDescriptor, static_cast<off_t>(position), SEEK_SET) < 0)
        Fail("cannot move within the file", errno);
}

void RefAtomicFile::Commit() {
    if (fDescriptor < 0) throw RefWriteError(fTarget + ": the file is no longer open");
    // The data must be on the disk before the name points at them, or a crash
    // could leave an empty file under the final name.
    if (fsync(fDescriptor) != 0) Fail("cannot write the file", errno);
    const int descriptor = fDescriptor;
    fDescriptor = -1;
    if (close(descriptor) != 0) Fail("cannot write the file", errno);
    if (std::rename(fTemporary.c_str(), fTarget.c_str()) != 0)
        Fail("cannot put the finished file in place", errno);
    fTemporary.clear();
}

void RefWriteFileAtomically(const std::string& path, std::string_view text) {
    RefAtomicFile file(path);
    file.Write(text);
    file.Commit();
}
