/*
 * Creates the shared manager on the first call, parented to the AppState.
 */
#include "SharedNetwork.h"

#include "core/AppState.h"

#include <QNetworkAccessManager>

QNetworkAccessManager &sharedNetworkAccess()
{
    static auto *instance = new QNetworkAccessManager(AppState::shared());
    return *instance;
}
