/*
 * Times whole frames that stop after ever more passes, sorts the times by kind of frame and turns
 * neighbouring medians into the cost of a pass. Samples and statistics share one index, the number
 * of passes drawn, which is why pass k is the step from entry k to entry k + 1.
 */
#include "bench/frame/PassShares.h"

#include <chrono>
#include <utility>

PassShares measurePassShares(const BenchScene& scene, int rounds,
                             const std::function<float(int)>& timeOfRound) {
    // Kind k < passes runs the first k passes; kind passes is the full frame.
    int passes = passCount(scene);
    int kinds = passes + 1;
    std::vector<std::vector<double>> samples(kinds);
    for (std::vector<double>& kind : samples) kind.reserve(rounds);

    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < kinds; ++step) {
            // With 3 passes there are 4 kinds: round 0 draws 0 1 2 3, round 1 draws 1 2 3 0.
            int kind = (round + step) % kinds;
            auto start = std::chrono::steady_clock::now();
            if (kind == passes) {
                drawFrame(scene, timeOfRound(round));
            } else {
                drawPartialFrame(scene, kind);
            }
            std::chrono::duration<double, std::milli> elapsed =
                std::chrono::steady_clock::now() - start;
            samples[kind].push_back(elapsed.count());
        }
    }

    PassShares shares;
    shares.rounds = rounds;
    std::vector<FrameStatistics> statistics;
    for (std::vector<double>& kind : samples) statistics.push_back(summarize(std::move(kind)));
    shares.bare = statistics.front();
    shares.full = statistics.back();
    for (int pass = 0; pass < passes; ++pass) {
        PassShare share;
        share.name = passName(scene, pass);
        // For the last pass the upper entry is the full frame. A cheap pass can come out negative
        // when noise outweighs it.
        share.ms = statistics[pass + 1].median - statistics[pass].median;
        shares.passes.push_back(share);
    }
    return shares;
}
