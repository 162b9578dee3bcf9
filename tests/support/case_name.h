// A parameterised test's case by its name. A case struct derives from
// NamedCase, whose name comes first in its braces, so that GoogleTest prints
// a failing case as that name rather than as its bytes: GoogleTest streams a
// value it has no PrintTo for, and finds the operator below through the base.
// (A plain PrintTo taking the base would lose to GoogleTest's own template.)
// CaseName names the instantiated tests after it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct NamedCase {
    std::string name;

    friend std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.name; }
};

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
        return test.param.name;
    }
};
