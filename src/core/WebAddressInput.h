#pragma once

#include <QString>

// What the browser's address field opens for the text typed into it.
namespace WebAddressInput {

// The search results address for a host, ending in "/search?q=".
QString searchAddress(const QString &host);

// The address to open for `input`: an address as typed (with "https://" put in front
// when it has no http scheme), "http://name:port/" for a local server typed as
// name:port, else a search. Empty when there is nothing to open.
QString submitTarget(const QString &input, const QString &searchAddress);

} // namespace WebAddressInput
