// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simple ways to put a host time on a sensor stamp, for comparison with
// the library's estimator on the same stream. Each sees what a driver sees:
// the stamp, and the arrival less the reply's time on the line and one turn
// (the plain time). The offset of a scan is its plain time less its stamp;
// the minimum estimators take the lowest offset over some stretch of scans
// and add it to each stamp. None fits a drift.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qrk::bench {

// One scan: its unwrapped stamp, and its plain time in host ns from a base
// of the caller's choice (the same for every scan of a stream).
struct PlainScan {
    long stampMs = 0;
    double plainNs = 0;
};

class Baseline {
  public:
    virtual ~Baseline() = default;
    // The host time of `scan`'s stamp, in the ns of its plain time; scans
    // come in the order they arrived.
    virtual double estimateNs(const PlainScan& scan) = 0;
    virtual std::string name() const = 0;
};

// The plain time itself.
class ArrivalStamping : public Baseline {
  public:
    double estimateNs(const PlainScan& scan) override { return scan.plainNs; }
    std::string name() const override { return "arrival"; }
};

// The lowest offset of the stream's first `learning`, kept for good after it.
class StartUpOffset : public Baseline {
  public:
    explicit StartUpOffset(std::chrono::seconds learning) : learning_(learning) {}
    double estimateNs(const PlainScan& scan) override;
    std::string name() const override;

  private:
    std::chrono::seconds learning_;
    bool started_ = false;
    double firstPlainNs_ = 0;
    double offsetNs_ = 0;
};

// Every `period`, the lowest offset of the last period becomes the one used
// until the next; during the first period, the lowest so far.
class PeriodicMinimum : public Baseline {
  public:
    explicit PeriodicMinimum(std::chrono::seconds period) : period_(period) {}
    double estimateNs(const PlainScan& scan) override;
    std::string name() const override;

  private:
    std::chrono::seconds period_;
    bool started_ = false;
    bool firstPeriod_ = true;
    double periodBeganNs_ = 0;
    double lowestThisPeriodNs_ = 0;
    double offsetNs_ = 0;
};

// The lowest offset of the scans within the last `window` of plain time.
class SlidingMinimum : public Baseline {
  public:
    explicit SlidingMinimum(std::chrono::seconds window) : window_(window) {}
    double estimateNs(const PlainScan& scan) override;
    std::string name() const override;

  private:
    std::chrono::seconds window_;
    // Candidates (plain ns, offset ns), each offset lower than those before.
    std::deque<std::pair<double, double>> candidates_;
};

// One of each, in the order the figures print them.
std::vector<std::unique_ptr<Baseline>> everyBaseline();

}  // namespace qrk::bench
