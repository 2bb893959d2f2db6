// tarnel-evaluate: scores a model directory with the classifier engine on mixed
// speech and backgrounds. See the usage text.
#include <iostream>

#include "evaluate.h"
#include "tool_support/guarded_main.h"

int main(int argc, char** argv) {
  return tarnel::tools::guardedMain("tarnel-evaluate", argc, argv, [](const std::vector<std::string>& args) {
    return tarnel::tools::runEvaluate(args, std::cout, std::cerr);
  });
}
