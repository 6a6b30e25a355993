// Factory checks: factory information, the interfaces of the factory, the class
// infos in their three versions, host context and refused creations.
#include "Vst3ConformanceChecks.h"

#include <cstring>
#include <iomanip>
#include <set>
#include <sstream>

namespace tramlo::vst3check
{
using validate::Problems;

namespace
{
// strnlen keeps the scan inside capacity. An unterminated field adds a problem and returns all
// capacity characters: a 64-byte field with no zero gives "is not terminated" and a 64-character
// string.
std::string fixed (const char8* text, size_t capacity, Problems& problems, const char* field)
{
    const size_t length = strnlen (text, capacity);
    if (length == capacity)
        problems.add (field, " is not terminated");
    return std::string (text, length);
}

// The UTF-16 counterpart counts char16 units up to the first zero, within capacity, then converts
// that many units to UTF-8.
std::string fixed16 (const char16* text, size_t capacity, Problems& problems, const char* field)
{
    size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    if (length == capacity)
        problems.add (field, " is not terminated");
    return toUtf8 (reinterpret_cast<const Vst::TChar*> (text), length);
}

// 32 lowercase hex digits, two per byte in order. It is used as the duplicate key and in messages.
std::string cidText (const TUID cid)
{
    std::ostringstream s;
    for (int i = 0; i < 16; ++i)
        s << std::hex << std::setw (2) << std::setfill ('0') << (int) (unsigned char) cid[i];
    return s.str();
}

// Empty parts between separators are kept, a trailing separator adds no part, and empty text gives
// none: "a||b" gives {"a","","b"} and "Fx|" gives {"Fx"}.
std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream s (text);
    while (std::getline (s, part, separator))
        parts.push_back (part);
    return parts;
}

} // namespace

// Needs ctx.factory set. It fills componentCid, controllerCid and the have flags that later groups
// rely on, and checks info, interfaces, class infos, class counts, host context and refused
// creations.
void checkFactory (Context& ctx)
{
    auto& report = ctx.report;
    auto* factory = ctx.factory;

    {
        Problems problems;
        // Zero-initialised, so after a failed call the fields read as terminated empty strings and
        // only the return code is reported.
        PFactoryInfo info {};
        const auto result = factory->getFactoryInfo (&info);
        if (result != kResultOk)
            problems.add ("getFactoryInfo returned ", result);
        const auto vendor = fixed (info.vendor, PFactoryInfo::kNameSize, problems, "vendor");
        const auto url = fixed (info.url, PFactoryInfo::kURLSize, problems, "url");
        const auto email = fixed (info.email, PFactoryInfo::kEmailSize, problems, "email");
        if (vendor != "Kestrix")
            problems.add ("vendor is \"", vendor, "\" instead of \"Kestrix\"");
        // Any bit outside these four is reported, in hex.
        constexpr int32 knownFlags = PFactoryInfo::kClassesDiscardable | PFactoryInfo::kLicenseCheck
                                     | PFactoryInfo::kComponentNonDiscardable | PFactoryInfo::kUnicode;
        if ((info.flags & ~knownFlags) != 0)
            problems.add ("unknown factory flags 0x", std::hex, info.flags);
        if ((info.flags & PFactoryInfo::kUnicode) == 0)
            problems.add ("the kUnicode flag is not set");
        if ((info.flags & PFactoryInfo::kLicenseCheck) != 0)
            problems.add ("kLicenseCheck is set, which no host here can honour");
        report.check ("factory.info", problems.empty(), problems.str());
        std::ostringstream s;
        s << "vendor \"" << vendor << "\", url \"" << url << "\", email \"" << email << "\", flags 0x" << std::hex << info.flags;
        report.note ("factory.info", s.str());
    }

    auto* factory2 = queryAs<IPluginFactory2> (factory);
    auto* factory3 = queryAs<IPluginFactory3> (factory);
    {
        Problems problems;
        if (factory2 == nullptr)
            problems.add ("no IPluginFactory2");
        if (factory3 == nullptr)
            problems.add ("no IPluginFactory3");
        // The out pointer is preset to non-null so the check can see whether a refused query reset
        // it; it must be null after a refusal.
        void* object = &problems;
        if (factory->queryInterface (unknownInterfaceId, &object) == kResultOk)
            problems.add ("an unknown interface id was accepted");
        else if (object != nullptr)
            problems.add ("a refused interface query left the out pointer set");
        report.check ("factory.interfaces", problems.empty(), problems.str());
    }

    const int32 count = factory->countClasses();
    int audioClasses = 0, controllerClasses = 0;
    {
        Problems problems;
        std::set<std::string> cids;
        // Version 1 info is read first; the version 2 and Unicode infos for the same index are
        // compared against it.
        for (int32 i = 0; i < count; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) != kResultOk)
            {
                problems.add ("getClassInfo(", i, ") failed");
                continue;
            }
            const auto category = fixed (info.category, PClassInfo::kCategorySize, problems, "category");
            const auto name = fixed (info.name, PClassInfo::kNameSize, problems, "name");
            // Duplicates are found by the hex text of the id.
            if (! cids.insert (cidText (info.cid)).second)
                problems.add ("class id ", cidText (info.cid), " is used twice");
            if (info.cardinality != PClassInfo::kManyInstances)
                problems.add ("class ", i, " cardinality ", info.cardinality, " is not kManyInstances");

            if (factory2 != nullptr)
            {
                PClassInfo2 info2 {};
                if (factory2->getClassInfo2 (i, &info2) != kResultOk)
                    problems.add ("getClassInfo2(", i, ") failed");
                else
                {
                    // Id, category and name in PClassInfo2 must equal those of version 1.
                    if (std::memcmp (info2.cid, info.cid, sizeof (TUID)) != 0)
                        problems.add ("class ", i, " has a different id in PClassInfo2");
                    if (fixed (info2.category, PClassInfo::kCategorySize, problems, "category") != category)
                        problems.add ("class ", i, " has a different category in PClassInfo2");
                    if (fixed (info2.name, PClassInfo::kNameSize, problems, "name") != name)
                        problems.add ("class ", i, " has a different name in PClassInfo2");

                    const auto sub = fixed (info2.subCategories, PClassInfo2::kSubCategoriesSize, problems, "subCategories");
                    const auto vendor = fixed (info2.vendor, PClassInfo2::kVendorSize, problems, "vendor");
                    const auto version = fixed (info2.version, PClassInfo2::kVersionSize, problems, "version");
                    const auto sdk = fixed (info2.sdkVersion, PClassInfo2::kVersionSize, problems, "sdkVersion");

                    // Category decides the role. With several audio classes, the last one's id
                    // ends up in ctx, while the count check below reports the excess.
                    if (category == kVstAudioEffectClass)
                    {
                        ++audioClasses;
                        std::memcpy (ctx.componentCid, info.cid, sizeof (TUID));
                        ctx.haveComponentClass = true;
                        Problems p;
                        if (name != "tramlo")
                            p.add ("name \"", name, "\" instead of \"tramlo\"");
                        // "Fx" must be a whole part: "Fx|Delay" passes, but "Fxx" does not.
                        const auto parts = split (sub, '|');
                        bool fx = false, instrument = false;
                        for (const auto& part : parts)
                        {
                            fx |= part == "Fx";
                            instrument |= part == "Instrument";
                        }
                        if (! fx)
                            p.add ("sub-categories \"", sub, "\" do not contain \"Fx\"");
                        if (instrument)
                            p.add ("an effect is categorised \"Instrument\"");
                        // An empty class vendor is accepted; only a different non-empty one fails.
                        if (! vendor.empty() && vendor != "Kestrix")
                            p.add ("vendor \"", vendor, "\" instead of \"Kestrix\"");
                        if (version != "1.0.0")
                            p.add ("version \"", version, "\" instead of \"1.0.0\"");
                        // rfind at position 0 is a prefix test.
                        if (sdk.rfind ("VST 3", 0) != 0)
                            p.add ("SDK version \"", sdk, "\" does not start with \"VST 3\"");
                        // Only the distributable and simple-mode bits are allowed.
                        if ((info2.classFlags & ~(uint32) (Vst::kDistributable | Vst::kSimpleModeSupported)) != 0)
                            p.add ("unknown class flags 0x", std::hex, info2.classFlags);
                        report.check ("factory.audio_module_class", p.empty(), p.str());
                        report.note ("factory.audio_module_class",
                                     "\"" + name + "\", sub-categories \"" + sub + "\", version \"" + version + "\", " + sdk);
                    }
                    else if (category == kVstComponentControllerClass)
                    {
                        ++controllerClasses;
                        std::memcpy (ctx.controllerCid, info.cid, sizeof (TUID));
                        ctx.haveControllerClass = true;
                        Problems p;
                        if (name != "tramlo")
                            p.add ("name \"", name, "\" instead of \"tramlo\"");
                        if (version != "1.0.0")
                            p.add ("version \"", version, "\" instead of \"1.0.0\"");
                        if (sdk.rfind ("VST 3", 0) != 0)
                            p.add ("SDK version \"", sdk, "\" does not start with \"VST 3\"");
                        report.check ("factory.controller_class", p.empty(), p.str());
                    }
                    else
                        report.note ("factory.class_info", "further class \"" + name + "\" of category \"" + category + "\"");
                }
            }

            if (factory3 != nullptr)
            {
                PClassInfoW infoW {};
                if (factory3->getClassInfoUnicode (i, &infoW) != kResultOk)
                    problems.add ("getClassInfoUnicode(", i, ") failed");
                else
                {
                    if (std::memcmp (infoW.cid, info.cid, sizeof (TUID)) != 0)
                        problems.add ("class ", i, " has a different id in PClassInfoW");
                    // The Unicode name uses the same capacity as the 8-bit name.
                    if (fixed16 (infoW.name, PClassInfo::kNameSize, problems, "unicode name") != name)
                        problems.add ("class ", i, " has a different unicode name");
                    if (fixed (infoW.category, PClassInfo::kCategorySize, problems, "category") != category)
                        problems.add ("class ", i, " has a different category in PClassInfoW");
                    // The Unicode SDK version is only required to be non-empty, not compared.
                    if (fixed16 (infoW.sdkVersion, PClassInfoW::kVersionSize, problems, "unicode sdkVersion").empty())
                        problems.add ("class ", i, " has no unicode SDK version");
                }
            }
        }
        // At least two classes are needed: a component and a controller.
        if (count < 2)
            problems.add ("only ", count, " classes");
        report.check ("factory.class_info", problems.empty(), problems.str());
    }

    report.check ("factory.one_audio_module_class", audioClasses == 1,
                  std::to_string (audioClasses) + " classes of category \"" kVstAudioEffectClass "\"");
    report.check ("factory.one_controller_class", controllerClasses == 1,
                  std::to_string (controllerClasses) + " classes of category \"" kVstComponentControllerClass "\"");

    if (factory3 != nullptr)
    {
        // The host context can only be set through IPluginFactory3, so the check is absent without
        // it.
        const auto result = factory3->setHostContext (static_cast<Vst::IHostApplication*> (&ctx.host));
        report.check ("factory.set_host_context", result == kResultOk, "setHostContext returned " + std::to_string (result));
    }

    {
        Problems problems;
        void* object = &problems;
        if (factory->createInstance (unknownInterfaceId, Vst::IComponent::iid, &object) == kResultOk)
            problems.add ("an unknown class id was created");
        else if (object != nullptr)
            problems.add ("a refused creation left the out pointer set");

        if (ctx.haveComponentClass)
        {
            // Preset to non-null again so this refusal is judged on its own.
            object = &problems;
            if (factory->createInstance (ctx.componentCid, unknownInterfaceId, &object) == kResultOk)
                problems.add ("the component was created for an unknown interface id");
            else if (object != nullptr)
                problems.add ("a refused interface left the out pointer set");
        }
        report.check ("factory.refuses_unknown_creations", problems.empty(), problems.str());
    }

    // Releases the two references obtained through queryAs; ctx.factory itself is not released
    // here.
    if (factory2 != nullptr)
        factory2->release();
    if (factory3 != nullptr)
        factory3->release();
}
} // namespace tramlo::vst3check
