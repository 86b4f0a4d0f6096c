#pragma once

class QNetworkAccessManager;

// The network access manager the app's services share. Each manager runs an HTTP thread
// of its own (its stack and heap arena stay for the rest of the run): a start that probes
// the backend, checks for updates and polls the relay made three.
QNetworkAccessManager &sharedNetworkAccess();
