// tarnel-train: trains the classifier's models from audio. See trainerUsage().
#include <iostream>

#include "tool_support/guarded_main.h"
#include "trainer_cli.h"

int main(int argc, char** argv) {
  return tarnel::tools::guardedMain("tarnel-train", argc, argv, [](const std::vector<std::string>& args) {
    return tarnel::tools::runTrainer(args, std::cout, std::cerr);
  });
}
