// The short description of one profile that detect, stream and demo print.
#pragma once

#include <nlohmann/json.hpp>

#include "output.h"
#include "profile.h"
#include "profile_files.h"

namespace tarsactl {

nlohmann::json ProfileJson(Profile const& profile);
void PrintProfile(Output& out, Profile const& profile, char const* indent);
nlohmann::json FilesJson(WrittenFiles const& files);
void PrintFiles(Output& out, WrittenFiles const& files, char const* indent);

}  // namespace tarsactl
