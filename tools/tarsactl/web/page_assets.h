// The viewer's page (HTML, JavaScript, CSS), embedded into tarsactl at build
// time by embed_assets.cmake so the viewer needs no files beside it.
#pragma once

#include <cstddef>
#include <string>

namespace tarsactl {

struct PageAsset {
    char const* path;         // "/index.html"
    char const* contentType;  // "text/html; charset=utf-8"
    unsigned char const* data;
    size_t size;
};

// The asset served at path, or null.
PageAsset const* FindPageAsset(std::string const& path);

}  // namespace tarsactl
