#pragma once
// The route table: each module adds its routes to the router. A new area of the backend is one more
// function here and one more line in kRouteModules (Routes.cpp); see README.md.
#include <span>

#include "services/Server.h"

namespace services {

using RouteModule = void (*)(Router&);

// Cross-promotion waterfall: POST /api/queue, POST /api/event.
void AddWaterfallRoutes(Router& router);
// Impression tracking (GET /track/...) and click addresses that redirect to a store page
// (GET /click/...).
void AddTrackingRoutes(Router& router);
// Files with their Content-Type: GET /creatives/..., GET /assets/..., GET /pages/...
void AddFileRoutes(Router& router);

// Remote configuration: GET /remote-config answers the configured JSON file as it is on disk.
void AddRemoteConfigRoutes(Router& router);

std::span<const RouteModule> RouteModules();

}  // namespace services
