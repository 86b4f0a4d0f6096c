#pragma once

// SIGINT and SIGTERM quit the application through its normal termination path.
namespace TerminationSignals {
void install();
}
