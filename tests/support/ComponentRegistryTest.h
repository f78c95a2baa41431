// Test support: the GoogleTest fixture with a private registry of its own (ComponentRegistry).
//
//   class MyTest : public ComponentRegistryTest {
//     void SetUp() override {
//       ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
//     }
//   };
#pragma once

#include <gtest/gtest.h>

#include "tests/support/ComponentRegistry.h"

class ComponentRegistryTest : public ::testing::Test {
 protected:
  ComponentRegistry registry_;
};
