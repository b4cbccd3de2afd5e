// The watchdog that ends a closed launcher whose run will not let go.
#include "app/ExitWatchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using namespace vantorel;
using namespace std::chrono_literals;

// Armed, it ends the process with the status it was given once the time is up, whatever the
// rest of the program is doing (here: waiting long).
TEST(ExitWatchdogDeathTest, EndsAStuckProgramWithItsStatus) {
    EXPECT_EXIT(
        {
            app::ExitWatchdog watchdog;
            watchdog.arm(7, 50ms);
            watchdog.arm(0, 1ms); // armed once
            std::this_thread::sleep_for(30s);
            std::exit(0);
        },
        testing::ExitedWithCode(7), "");
}

// Gone before its time, it lets the program end as it will; unarmed, it does nothing.
TEST(ExitWatchdogDeathTest, DestroyedInTimeItLetsTheProgramEndItself) {
    EXPECT_EXIT(
        {
            { app::ExitWatchdog idle; }
            {
                app::ExitWatchdog watchdog;
                watchdog.arm(7, 10s);
                std::this_thread::sleep_for(20ms);
            }
            std::fflush(nullptr);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}
