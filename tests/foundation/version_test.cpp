// The loaded library's version: its text and numbers agree, with the
// generated header of the same build, and every output may be left out.
#include <string>

#include <gtest/gtest.h>

#include "tarsa/version.h"

namespace {

TEST(LibraryVersion, TextAndNumbersAgreeAndOutputsMayBeNull)
{
    int major = -1;
    int minor = -1;
    int patch = -1;
    const std::string text = KoGetLibraryVersion(&major, &minor, &patch);
    EXPECT_EQ(text, std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));
    EXPECT_EQ(text, TARSA_VERSION_STRING);
    EXPECT_EQ(major * 10000 + minor * 100 + patch, TARSA_VERSION);
    EXPECT_EQ(text, KoGetLibraryVersion(nullptr, nullptr, nullptr));
    int onlyMinor = -1;
    KoGetLibraryVersion(nullptr, &onlyMinor, nullptr);
    EXPECT_EQ(onlyMinor, minor);
}

}  // namespace
