#include "documents/JsonText.h"

#include <cmath>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    double withLimitedDecimals (double number) noexcept
    {
        // From 1e6 up, 17 significant digits leave at most 11 decimals; scaling would overflow
        // the exact range of a double for nothing.
        constexpr double scale = 1.0e15;

        if (! std::isfinite (number) || std::abs (number) >= 1.0e6)
            return number;

        return std::round (number * scale) / scale;
    }

    // A copy of the value with every double rounded; objects keep their key order.
    juce::var roundedCopy (const juce::var& value)
    {
        if (value.isDouble())
            return withLimitedDecimals (static_cast<double> (value));

        if (const auto* array = value.getArray())
        {
            juce::Array<juce::var> copy;
            copy.ensureStorageAllocated (array->size());

            for (const auto& element : *array)
                copy.add (roundedCopy (element));

            return copy;
        }

        if (auto* object = value.getDynamicObject())
        {
            // Copied whole, then each value replaced in place: setting keys one by one would
            // search the keys so far each time.
            auto copy = std::make_unique<juce::DynamicObject> (*object);

            auto& properties = copy->getProperties();

            for (int i = 0; i < properties.size(); ++i)
                if (auto* property = properties.getVarPointerAt (i))
                    *property = roundedCopy (*property);

            return juce::var (copy.release());
        }

        return value;
    }
} // namespace

juce::String writeJsonText (const juce::var& value, bool allOnOneLine)
{
    static_assert (maximumJsonDecimalPlaces == 15, "withLimitedDecimals scales by 1e15");
    return juce::JSON::toString (roundedCopy (value), allOnOneLine, maximumJsonDecimalPlaces);
}

} // namespace Quorvane::Nimbrel::Serialization
