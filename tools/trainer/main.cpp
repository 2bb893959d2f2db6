// tarnel-train: trains the classifier's models from audio. See trainerUsage().
#include <iostream>
#include <string>
#include <vector>

#include "trainer_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tarnel::tools::runTrainer(args, std::cerr);
}
