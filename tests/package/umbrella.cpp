// The umbrella header must compile on its own in a C++17 translation unit.
#include "tarsa/tarsa.h"

int main() { return 0; }
