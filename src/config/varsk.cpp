#include <iostream>

int main() {
    std::cout << "varsk\n\n";
    return 0;
}
