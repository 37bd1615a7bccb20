/*
 * Checks that product_name, declared here rather than included, returns "Vellumark".
 */
#include <gtest/gtest.h>
#include <string>

namespace vellumark::foundation {
const char* product_name();
}

TEST(Foundation, ProductName) { EXPECT_EQ(std::string(vellumark::foundation::product_name()), "Vellumark"); }
