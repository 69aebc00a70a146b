// Seeds of the fuzz targets: what the simulated device sends, written into the
// corpus directory named on the command line when it is still empty, so that
// every run starts from real frames and payloads.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The first argument that is not a flag: the corpus directory.
inline std::string FuzzCorpusDir(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            return argv[i];
        }
    }
    return {};
}

inline bool FuzzDirIsEmpty(std::string const& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return false;
    }
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

// Writes the seeds as seed-0, seed-1, ... when the corpus is empty.
inline void FuzzWriteSeeds(int* argc, char*** argv, std::vector<std::vector<uint8_t>> const& seeds)
{
    const std::string dir = FuzzCorpusDir(*argc, *argv);
    if (dir.empty() || !FuzzDirIsEmpty(dir)) {
        return;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = dir + "/seed-" + std::to_string(i);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}
