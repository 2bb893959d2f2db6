// The one item both sides of the publish benchmark send.
#ifndef HOST_BENCH_BENCHITEM_H
#define HOST_BENCH_BENCHITEM_H

#include <vossel/Item.h>

namespace host_bench {

inline ContextFramework::Item benchItem(const ContextFramework::DataSetIdent& ident) {
  ContextFramework::Item item;
  item.dataSet = ident;
  item.value = "{ \"value\": [{ \"randomNumber\": 7 }] }";
  return item;
}

}  // namespace host_bench

#endif
