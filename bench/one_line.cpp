// The baseline of the start-up benchmark: a C++ program that writes one line and ends.
#include <iostream>

int main() {
  std::cout << "1\r\n";
}
