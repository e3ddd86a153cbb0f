// A full disk for tests of what fails to be written: a 64 KiB tmpfs mounted at
// DIRECTORY/full, filled to the last byte after the given files were put there
// (each holding "previous NAME"); unmounted with the object. Mounting needs root:
// a test skips when Mounted() is false, saying why.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "GasrenderRunner.h"

class FullDisk {
public:
    FullDisk(const std::string& directory, const std::vector<std::string>& files)
        : fPath(directory + "/full") {
        std::system(("mkdir -p " + ShellQuote(fPath)).c_str());
        if (mount("tmpfs", fPath.c_str(), "tmpfs", 0, "size=64k") != 0) {
            fRefusal = std::strerror(errno);
            return;
        }
        fMounted = true;
        for (const std::string& name : files)
            WriteFile(fPath + "/" + name, "previous " + name);
        std::ofstream filler(fPath + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    ~FullDisk() {
        if (fMounted) umount2(fPath.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Mounted() const { return fMounted; }
    const std::string& Refusal() const { return fRefusal; }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
    bool fMounted = false;
    std::string fRefusal;
};
