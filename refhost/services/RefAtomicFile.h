// Every file the host and its tools write (scenes, images, grids, frames of a
// sequence) goes through one writer: the bytes go to a new temporary file beside
// the target, named TARGET.tmpXXXXXX and made with mkstemp (O_CREAT | O_EXCL, so a
// link planted under a temporary name is never followed and two writers never
// share one), every write and the close are checked, the data reach the disk
// (fsync) and only then does a rename put the file under its final name. On any
// failure the temporary is removed, the old file stays as it was, and the error
// names the target and the reason (a full disk, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A failed write; the message names the target.
class RefWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file being written. Not thread-safe; one writer per object.
class RefAtomicFile {
public:
    // Creates the temporary beside target; throws RefWriteError (an empty target
    // is refused with a message that says so).
    explicit RefAtomicFile(const std::string& target);
    // Without Commit the temporary is removed and the target left alone.
    ~RefAtomicFile();
    RefAtomicFile(const RefAtomicFile&) = delete;
    RefAtomicFile& operator=(const RefAtomicFile&) = delete;

    const std::string& Target() const { return fTarget; }
    const std::string& TemporaryPath() const { return fTemporary; }
    // The temporary's open descriptor, for writers that take one (closed by
    // Commit or the destructor, never by the caller).
    int Descriptor() const { return fDescriptor; }

    // Appends at the current position (all of it, or throws RefWriteError).
    void Write(const void* data, size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // The current position, and a move to an absolute one (for formats that go
    // back to fill in offsets).
    uint64_t Tell() const;
    void Seek(uint64_t position);

    // fsync, close and rename into place; throws RefWriteError, leaving the old
    // file and no temporary.
    void Commit();
    // Removes the temporary now (also done by the destructor).
    void Abandon();

private:
    [[noreturn]] void Fail(const std::string& what, int error);

    std::string fTarget;
    std::string fTemporary;
    int fDescriptor = -1;
};

// Writes the whole text to path through a RefAtomicFile; throws RefWriteError.
void RefWriteFileAtomically(const std::string& path, std::string_view text);
