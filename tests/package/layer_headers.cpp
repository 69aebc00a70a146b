// Every header of the C++ layer compiles on its own, warnings as errors
// (package.layer_headers compiles this file once per header, each first).
#ifndef TARSA_LAYER_HEADER
#define TARSA_LAYER_HEADER "tarsa/tarsa.hpp"
#endif
#include TARSA_LAYER_HEADER

int main()
{
    return 0;
}
