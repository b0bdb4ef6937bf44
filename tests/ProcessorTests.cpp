#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

TEST (Processor, AnswersTheFrameworkAsAnInstrument)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Qualen");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());
}
