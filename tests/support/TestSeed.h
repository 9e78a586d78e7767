#pragma once

// The seed of a test that draws random input. CALVERO_TEST_SEED=N gives every
// such test the seed N, so that a failure can be replayed; without it a test
// takes its own fixed seed, or a fresh one when it has none. Every failure
// inside the seed's scope names the seed, and a failed test prints it once more
// at its end.
//
//   TTestSeed seed;                 // fresh unless CALVERO_TEST_SEED is set
//   TTestSeed seed(20261214);       // fixed unless CALVERO_TEST_SEED is set
//   QRandomGenerator random(seed);  // or std::mt19937 random(seed);

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <cstdio>
#include <optional>
#include <string>

class TTestSeed {
 public:
  TTestSeed() : TTestSeed(std::nullopt) {}
  explicit TTestSeed(quint32 AFixed) : TTestSeed(std::optional<quint32>(AFixed)) {}
  ~TTestSeed() {
    if (::testing::Test::HasFailure())
      std::printf("[  SEED    ] %u: run again with CALVERO_TEST_SEED=%u\n", fValue, fValue);
  }
  TTestSeed(const TTestSeed&) = delete;
  TTestSeed& operator=(const TTestSeed&) = delete;

  quint32 Value() const { return fValue; }
  operator quint32() const { return fValue; }

  // The seed given by CALVERO_TEST_SEED, if any.
  static std::optional<quint32> FromEnvironment() {
    bool ok = false;
    const quint32 value = qEnvironmentVariable("CALVERO_TEST_SEED").toUInt(&ok);
    if (ok) return value;
    return std::nullopt;
  }

 private:
  explicit TTestSeed(std::optional<quint32> AFixed)
      : fValue(Choose(AFixed)),
        fTrace(__FILE__, __LINE__,
               "random input of seed " + std::to_string(fValue) +
                   " (CALVERO_TEST_SEED=" + std::to_string(fValue) + " repeats it)") {}

  static quint32 Choose(std::optional<quint32> AFixed) {
    if (const auto given = FromEnvironment()) return *given;
    if (AFixed) return *AFixed;
    return QRandomGenerator::system()->generate();
  }

  quint32 fValue;
  ::testing::ScopedTrace fTrace;
};
