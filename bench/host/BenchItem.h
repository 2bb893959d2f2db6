// The one item both sides of the publish benchmark send, built the same way, and
// the options of a publishing run.
#ifndef HOST_BENCH_BENCHITEM_H
#define HOST_BENCH_BENCHITEM_H

#include <vossel/Item.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace host_bench {

inline ContextFramework::Item benchItem(const ContextFramework::DataSetIdent& ident) {
  ContextFramework::Item item;
  item.dataSet = ident;
  item.value = "{ \"value\": [{ \"randomNumber\": 7 }] }";
  return item;
}

// "threads=<n> count=<items per thread> attach=<0|1>"
struct RunOptions {
  int threads = 1;
  long count = 1000;
  bool attach = false;
};

inline RunOptions parseRunOptions(const char* text) {
  RunOptions options;
  if (const char* p = std::strstr(text, "threads=")) options.threads = std::atoi(p + 8);
  if (const char* p = std::strstr(text, "count=")) options.count = std::atol(p + 6);
  if (const char* p = std::strstr(text, "attach=")) options.attach = std::atoi(p + 7) != 0;
  return options;
}

}  // namespace host_bench

#endif
