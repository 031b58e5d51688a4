#include "CorvaneServer/Decoders/RecordPredicate.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneServer/Decoders/FieldValueForms.hpp"
#include "CorvaneServer/Decoders/FoldedText.hpp"
#include "CorvaneServer/Decoders/Haversine.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

// What a field name yields on one record. The text views the record, a constant or the scratch
// text the resolution was given.
struct Resolved {
    std::string_view text;
    std::optional<double> number;
};

std::optional<Resolved> promoted(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return Resolved{text, readNumber(text)};
}

// The orderings read only the number, so they skip making the text of one.
enum class Need { text, numberOnly };

Resolved ofNumber(double value, Need need, std::string& scratch) {
    if (need == Need::text) {
        scratch = formatNumber(value);
    }
    return Resolved{scratch, value};
}

std::optional<Resolved> resolve(const v1::DecodeRecord& record, const std::string& name, Need need,
                                std::string& scratch) {
    if (name == "protocol") {
        return promoted(record.protocol());
    }
    if (name == "device_id") {
        return promoted(record.device_id());
    }
    if (name == "kind") {
        return promoted(record.kind());
    }
    if (name == "record_id") {
        return promoted(record.record_id());
    }
    if (name == "position.latitude" || name == "position.longitude" || name == "position.altitude_m") {
        if (!record.has_position()) {
            return std::nullopt;
        }
        const v1::Position& at = record.position();
        if (name == "position.latitude") {
            return ofNumber(at.latitude(), need, scratch);
        }
        if (name == "position.longitude") {
            return ofNumber(at.longitude(), need, scratch);
        }
        if (!at.has_altitude_m()) {
            return std::nullopt;
        }
        return ofNumber(at.altitude_m(), need, scratch);
    }
    const auto found = record.fields().find(name);
    if (found == record.fields().end()) {
        return std::nullopt;
    }
    if (need == Need::numberOnly) {
        return Resolved{{}, numberForm(found->second)};
    }
    return Resolved{textForm(found->second, scratch), numberForm(found->second)};
}

bool compareEqual(const Resolved& resolved, const v1::FieldValue& value) {
    if (resolved.number) {
        switch (value.value_case()) {
        case v1::FieldValue::kInteger:
            return static_cast<double>(value.integer()) == *resolved.number;
        case v1::FieldValue::kNumber:
            return value.number() == *resolved.number;
        case v1::FieldValue::kText:
            if (const auto number = readNumber(value.text())) {
                return *number == *resolved.number;
            }
            break;
        default:
            break;
        }
    }
    std::string scratch;
    return sameFolded(resolved.text, textForm(value, scratch));
}

// Whether `run` occurs in `words` as consecutive words, in order.
bool containsRun(const std::vector<std::string_view>& words, const std::vector<std::string_view>& run) {
    const auto same = [](std::string_view a, std::string_view b) { return equalLowered(a, b); };
    return std::search(words.begin(), words.end(), run.begin(), run.end(), same) != words.end();
}

bool containsAny(const Resolved& resolved, const v1::FieldTest& test) {
    const std::vector<std::string_view> words = tokenise(resolved.text);
    std::string scratch;
    for (const v1::FieldValue& value : test.values()) {
        const std::vector<std::string_view> run = tokenise(textForm(value, scratch));
        if (!run.empty() && containsRun(words, run)) {
            return true;
        }
    }
    return false;
}

template <class Compare>
bool ordered(const std::optional<Resolved>& resolved, const v1::FieldTest& test, Compare compare) {
    if (!resolved || !resolved->number || test.values().empty()) {
        return false;
    }
    const std::optional<double> bound = numberForm(test.values(0));
    return bound && compare(*resolved->number, *bound);
}

bool anyEqual(const Resolved& resolved, const v1::FieldTest& test) {
    return std::any_of(test.values().begin(), test.values().end(),
                       [&](const v1::FieldValue& value) { return compareEqual(resolved, value); });
}

} // namespace

bool matches(const v1::DecodeRecord& record, const v1::FieldTest& test) {
    const v1::PredicateOp op = test.op();
    const bool ordering = op == v1::PRED_LT || op == v1::PRED_LTE || op == v1::PRED_GT || op == v1::PRED_GTE;
    std::string scratch;
    const std::optional<Resolved> resolved =
        resolve(record, test.field(), ordering ? Need::numberOnly : Need::text, scratch);
    switch (op) {
    case v1::PRED_EQ:
        return resolved && !test.values().empty() && compareEqual(*resolved, test.values(0));
    case v1::PRED_NE:
        return resolved && !test.values().empty() && !compareEqual(*resolved, test.values(0));
    case v1::PRED_LT:
        return ordered(resolved, test, [](double a, double b) { return a < b; });
    case v1::PRED_LTE:
        return ordered(resolved, test, [](double a, double b) { return a <= b; });
    case v1::PRED_GT:
        return ordered(resolved, test, [](double a, double b) { return a > b; });
    case v1::PRED_GTE:
        return ordered(resolved, test, [](double a, double b) { return a >= b; });
    case v1::PRED_IN:
        return resolved && anyEqual(*resolved, test);
    case v1::PRED_NOT_IN:
        return !resolved || !anyEqual(*resolved, test);
    case v1::PRED_CONTAINS:
        return resolved && containsAny(*resolved, test);
    case v1::PRED_EXISTS:
        return resolved && !resolved->text.empty();
    default:
        // PREDICATE_OP_UNSPECIFIED and numbers outside the enumeration.
        return false;
    }
}

bool matches(const v1::DecodeRecord& record, const v1::GeoTest& test) {
    if (!record.has_position() || !(test.radius_m() > 0)) {
        return false;
    }
    return haversineMetres(test.center(), record.position()) <= test.radius_m();
}

bool matches(const v1::DecodeRecord& record, const v1::Predicate& predicate) {
    for (const v1::Clause& clause : predicate.all()) {
        switch (clause.test_case()) {
        case v1::Clause::kField:
            if (!matches(record, clause.field())) {
                return false;
            }
            break;
        case v1::Clause::kGeo:
            if (!matches(record, clause.geo())) {
                return false;
            }
            break;
        case v1::Clause::TEST_NOT_SET:
            break;
        }
    }
    return true;
}

} // namespace corvane::server
