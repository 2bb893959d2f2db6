// The counted-reference holder: it takes a reference whenever a pointer is stored
// into it, gives one back whenever it lets go, and Adopt keeps a new object's own.
#include <context/CFRef.h>
#include <context/ICFObject.h>
#include <context/RefCount.h>

#include <gtest/gtest.h>

#include <utility>

using namespace ContextFramework;

namespace {

class Counted : public virtual ICFObject {
 public:
  explicit Counted(int& destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++m_destroyed; }
  int32_t AddRef() override { return m_count.Increment(); }
  int32_t DropRef() override {
    const int32_t count = m_count.Decrement();
    if (count == 0) delete this;
    return count;
  }
  int32_t Count() const { return m_count.Current(); }

 private:
  RefCount m_count;
  int& m_destroyed;
};

TEST(CFRefTest, AdoptKeepsTheReferenceANewObjectIsBornWith) {
  int destroyed = 0;
  {
    auto ref = CFRef<Counted>::Adopt(new Counted(destroyed));
    EXPECT_EQ(ref->Count(), 1);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(CFRefTest, StoringTakesAReferenceAndLettingGoGivesItBack) {
  int destroyed = 0;
  Counted* a = new Counted(destroyed);  // the test's own reference
  Counted* b = new Counted(destroyed);
  {
    CFRef<Counted> ref(a);
    EXPECT_EQ(a->Count(), 2);
    CFRef<Counted> copy(ref);
    EXPECT_EQ(a->Count(), 3);
    CFRef<Counted> moved(std::move(copy));
    EXPECT_EQ(a->Count(), 3);
    EXPECT_FALSE(copy);

    ref = b;  // overwrite: b gains one, a loses one
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(b->Count(), 2);
    ref = b;  // storing what it already holds changes nothing
    EXPECT_EQ(b->Count(), 2);
    const CFRef<Counted>& same = ref;
    ref = same;
    EXPECT_EQ(b->Count(), 2);

    moved = ref;  // copy-assign: a loses, b gains
    EXPECT_EQ(a->Count(), 1);
    EXPECT_EQ(b->Count(), 3);
    moved.Reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(b->Count(), 2);
    ref = static_cast<Counted*>(nullptr);
    EXPECT_EQ(b->Count(), 1);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(a->DropRef(), 0);
  EXPECT_EQ(b->DropRef(), 0);
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
