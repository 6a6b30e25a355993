// Checks of what a host builds its program menu and its parameter controls
// from: the program lists with their names and the program-change parameter,
// and every parameter's step count against the values its texts show.
#include "Vst3ConformanceChecks.h"

#include <algorithm>
#include <set>
#include <string>

#include <pluginterfaces/vst/ivstunits.h>

namespace tramlo::vst3check
{
using validate::Problems;

namespace
{
std::string textOf (Vst::IEditController& controller, Vst::ParamID id, double value)
{
    Vst::String128 text {};
    if (controller.getParamStringByValue (id, value, text) != kResultOk)
        return {};
    return toUtf8 (text);
}

// A whole number as a host shows it ("-3", "25"): an optional sign and digits.
bool parseWholeNumber (const std::string& text, long& value)
{
    const auto digits = text.find_first_not_of ("+-") == 1 ? text.substr (1) : text;
    if (digits.empty() || digits.size() > 9 || text.size() - digits.size() > 1
        || ! std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stol (text);
    return true;
}
} // namespace

void checkStepCounts (Context& ctx, Vst::IEditController& controller)
{
    // Sweeping the normalised range finely shows which values a parameter
    // really takes: a stepped parameter takes exactly stepCount + 1 of them,
    // and a parameter that only ever shows the whole numbers lo..hi is a
    // stepped one with hi - lo steps, whatever it calls itself.
    constexpr int sweep = 4000;
    Problems problems;
    for (const auto& p : ctx.params)
    {
        std::set<std::string> texts;
        bool wholeNumbers = true;
        long lowest = 0, highest = 0;
        for (int k = 0; k <= sweep; ++k)
        {
            const auto text = textOf (controller, p.info.id, (double) k / sweep);
            texts.insert (text);
            long value = 0;
            if (wholeNumbers && parseWholeNumber (text, value))
            {
                lowest = k == 0 ? value : std::min (lowest, value);
                highest = k == 0 ? value : std::max (highest, value);
            }
            else
                wholeNumbers = false;
        }

        if (p.info.stepCount > 0 && (int) texts.size() != p.info.stepCount + 1)
            problems.add ("\"", p.title, "\" reports ", p.info.stepCount, " steps but shows ", texts.size(), " values");
        else if (p.info.stepCount == 0 && wholeNumbers && texts.size() > 1)
            problems.add ("\"", p.title, "\" takes the whole numbers ", lowest, " to ", highest,
                          " but reports itself continuous (step count 0 instead of ", highest - lowest, ")");
        else if (p.info.stepCount > 0 && wholeNumbers && p.info.stepCount != highest - lowest)
            problems.add ("\"", p.title, "\" takes the whole numbers ", lowest, " to ", highest, " but reports ",
                          p.info.stepCount, " steps");
    }
    ctx.report.check ("params.step_count_range", problems.empty(), problems.str());
}

void checkPrograms (Context& ctx, Vst::IEditController& controller)
{
    auto& report = ctx.report;
    auto* units = queryAs<Vst::IUnitInfo> (&controller);
    if (units == nullptr)
    {
        report.note ("programs.list_count", "the controller has no IUnitInfo, so no program lists");
        return;
    }

    // The plug-in offers one program: one list that holds it.
    struct ListSeen
    {
        Vst::ProgramListID id;
        int32 programs;
        std::vector<std::string> names;
    };
    std::vector<ListSeen> lists;
    {
        Problems problems;
        const auto count = units->getProgramListCount();
        if (count != 1)
            problems.add (count, " program lists instead of 1");
        for (int32 i = 0; i < count; ++i)
        {
            Vst::ProgramListInfo info {};
            if (units->getProgramListInfo (i, info) != kResultOk)
            {
                problems.add ("getProgramListInfo(", i, ") failed");
                continue;
            }
            if (info.programCount < 1)
                problems.add ("program list ", i, " holds ", info.programCount, " programs");
            lists.push_back ({ info.id, info.programCount, {} });
        }
        report.check ("programs.list_count", problems.empty(), problems.str());
    }

    {
        // The SDK's validator refuses a program without a name, and a host
        // lists such a program as a blank line.
        Problems problems;
        for (size_t i = 0; i < lists.size(); ++i)
        {
            auto& list = lists[i];
            std::set<std::string> unique;
            for (int32 program = 0; program < list.programs; ++program)
            {
                Vst::String128 name {};
                const auto r = units->getProgramName (list.id, program, name);
                const auto shown = r == kResultOk ? toUtf8 (name) : std::string();
                list.names.push_back (shown);
                if (r != kResultOk)
                    problems.add ("program list ", i, ", program ", program, ": getProgramName returned ", r);
                else if (shown.empty())
                    problems.add ("program list ", i, ", program ", program, ": has no name");
                else if (! unique.insert (shown).second)
                    problems.add ("program list ", i, ": the name \"", shown, "\" is used twice");
            }
        }
        report.check ("programs.names", problems.empty(), problems.str());
        if (! lists.empty() && ! lists.front().names.empty())
            report.note ("programs.names", "program 0 is \"" + lists.front().names.front() + "\"");
    }

    {
        // A list with more than one program needs a program-change parameter
        // to select them; one that exists steps through its list's programs
        // and shows their names.
        Problems problems;
        int changeParameters = 0;
        for (const auto& p : ctx.params)
        {
            if ((p.info.flags & Vst::ParameterInfo::kIsProgramChange) == 0)
                continue;
            ++changeParameters;
            const auto list = std::find_if (lists.begin(), lists.end(), [] (const ListSeen& l) { return l.programs > 0; });
            if (list == lists.end())
            {
                problems.add ("\"", p.title, "\" changes programs but no program list holds any");
                continue;
            }
            if (p.info.stepCount != list->programs - 1)
                problems.add ("\"", p.title, "\" has ", p.info.stepCount, " steps for ", list->programs, " programs");
            for (int32 k = 0; k < list->programs && p.info.stepCount > 0; ++k)
            {
                const auto shown = textOf (controller, p.info.id, (double) k / p.info.stepCount);
                if (shown != list->names[(size_t) k])
                    problems.add ("\"", p.title, "\" shows program ", k, " as \"", shown, "\" instead of \"",
                                  list->names[(size_t) k], "\"");
            }
        }
        if (changeParameters > 1)
            problems.add (changeParameters, " program-change parameters");
        for (const auto& list : lists)
            if (list.programs > 1 && changeParameters == 0)
                problems.add ("a list of ", list.programs, " programs has no program-change parameter");
        report.check ("programs.change_parameter", problems.empty(), problems.str());
        report.note ("programs.change_parameter", changeParameters == 0 ? "none (one program)" : "present");
    }
    units->release();
}
} // namespace tramlo::vst3check
