// tarnel-classify: classifies an audio file with libClassifier as the Java
// audio provider would. See the usage text.
#include <iostream>
#include <string>
#include <vector>

#include "classify_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarnel::tools::runClassify(args, std::cout, std::cerr);
}
