// The public headers are plain C: a C translation unit builds the front-end chain.
#include <gtest/gtest.h>

extern "C" int frontendCApiCheck(void);

TEST(CApiTest, FrontEndIsUsableFromC) {
    EXPECT_EQ(frontendCApiCheck(), 0) << "first failed check at c_api_check.c line " << frontendCApiCheck();
}
