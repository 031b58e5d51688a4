#pragma once

#include "pkg/bandplan/Band.hpp"

#include <functional>
#include <vector>

namespace corvane::tools::bandplan {

// Copies of the built-in tables, in table order.
std::vector<Band> Bands();
std::vector<Band> BandGroups();

// The tables themselves, built once and only read afterwards.
const std::vector<Band>& bandTable();
const std::vector<Band>& groupTable();

// Every channel of the bands, then of the groups, in plan order, with the band or group holding it.
void eachChannel(const std::function<void(const Channel&, const Band&)>& visit);

// The first alias of every band and then every group, joined by ", ".
std::string bandAliases();

} // namespace corvane::tools::bandplan
