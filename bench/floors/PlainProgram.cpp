// Floor of a command-line program's start: a plain C++ program that prints a version line, as
// `velta-cli --version` does.
#include <iostream>

int main() {
    std::cout << "velta-cli 0.0.0\n";
    return 0;
}
