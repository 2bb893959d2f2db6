// tarnel-evaluate: scores a model directory with the classifier engine on mixed
// speech and backgrounds. See the usage text.
#include <iostream>
#include <string>
#include <vector>

#include "evaluate.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarnel::tools::runEvaluate(args, std::cout, std::cerr);
}
