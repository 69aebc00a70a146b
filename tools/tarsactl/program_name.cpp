/*
 * Compares the last path part of argv[0] with one name; the returned pointers borrow argv's
 * strings.
 */
#include "program_name.h"

#include <cstring>

namespace tarsactl {

std::vector<char const*> ProgramArguments(int argc, char const* const* argv)
{
    std::vector<char const*> args(argv, argv + argc);
    if (argc > 0 && argv[0] != nullptr) {
        char const* slash = std::strrchr(argv[0], '/');
        char const* name = slash != nullptr ? slash + 1 : argv[0];
        if (std::strcmp(name, "tarsa-sim") == 0) {
            // `/usr/bin/tarsa-sim ARGS` becomes `/usr/bin/tarsa-sim sim ARGS`.
            args.insert(args.begin() + 1, "sim");
        }
    }
    return args;
}

}  // namespace tarsactl
