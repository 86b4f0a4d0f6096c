#pragma once

#include "http/Router.h"

// The phone companion page at "/" (index.html, app.js, style.css). The page reads its
// room from "?room=" and its key from the "#key=" fragment, which never reaches here.
void registerCompanionRoutes(Router &router);
