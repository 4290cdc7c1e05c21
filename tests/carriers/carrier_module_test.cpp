// Opening the carriers' module refuses what is not one and says why, for the one line the program prints then.
#include "carriers/carrier_module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <string>

namespace {

TEST(CarrierModule, WhatIsNoModuleOfThisProgramIsRefusedWithTheReason)
{
    Dl_info library = {};
    // A library that is surely there, by its absolute path: the C++ runtime this test runs on.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::terminate), &library), 0);
    const struct
    {
        std::filesystem::path Path;
        std::string Reason;
    } cases[] = {
        {"/nonexistent/icon-extractor-carriers.so",
         "/nonexistent/icon-extractor-carriers.so: cannot open shared object file"},
        {library.dli_fname, std::string(library.dli_fname) + " is no module of this program"},
    };
    for (const auto& [path, reason] : cases) {
        const carriers::OpenedCarrierModule opened = carriers::OpenCarrierModule(path);
        EXPECT_FALSE(opened.Module) << path;
        EXPECT_NE(opened.Problem.find(reason), std::string::npos) << opened.Problem;
    }
}

} // namespace
