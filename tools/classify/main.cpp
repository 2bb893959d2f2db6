// tarnel-classify: classifies recordings with libClassifier as the Java
// audio provider would. See the usage text.
#include <iostream>

#include "classify_cli.h"
#include "tool_support/guarded_main.h"

int main(int argc, char** argv) {
  return tarnel::tools::guardedMain("tarnel-classify", argc, argv, [](const std::vector<std::string>& args) {
    return tarnel::tools::runClassify(args, std::cout, std::cerr);
  });
}
