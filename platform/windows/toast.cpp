#include "platform/toast.h"

#include <windows.h>
#include <shobjidl.h>

#include <fmt/format.h>

#include <mutex>

#include "platform/windows/registry.h"
#include "platform/windows/runtime_class.h"
#include "platform/windows/wide_text.h"

// Toasts through the system's toast notifier (Windows Runtime classes reached through their activation
// factories). Only the few methods used are declared; the slots before them keep their places.

namespace velto::platform {
namespace {

// Interfaces of the system's objects: released through their reference count, never deleted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IInspectable** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
};
struct IToastNotification2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
};
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content, IToastNotification** toast) = 0;
};
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32* setting) = 0;
};
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** notifier) = 0;
};
struct IToastNotificationHistory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING identity) = 0;
};
struct IToastNotificationManagerStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** history) = 0;
};
struct IPropertyValueStatics : IInspectable {
    // CreateEmpty, the eleven numbers, characters and booleans, CreateString, CreateInspectable, CreateGuid.
    virtual HRESULT STDMETHODCALLTYPE unused_0() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_1() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_2() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_12() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0;
    // The universal time in 100-nanosecond steps since 1601.
    virtual HRESULT STDMETHODCALLTYPE CreateDateTime(INT64 value, IInspectable** property) = 0;
};
#pragma GCC diagnostic pop

constexpr GUID kIXmlDocument{0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
constexpr GUID kIXmlDocumentIO{0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
constexpr GUID kIToastNotification2{0x9DFB9FD1, 0x143A, 0x490E, {0x90, 0xBF, 0xB9, 0xFB, 0xA7, 0x13, 0x2D, 0xE7}};
constexpr GUID kIToastNotificationFactory{0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
constexpr GUID kIToastNotificationManagerStatics{
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
constexpr GUID kIToastNotificationManagerStatics2{
    0x7AB93C52, 0x0E48, 0x4750, {0xBA, 0x9D, 0x1A, 0x41, 0x13, 0x98, 0x18, 0x47}};
constexpr GUID kIPropertyValueStatics{0x629BDBC8, 0xD932, 0x4FF4, {0x96, 0xB9, 0x8D, 0x96, 0xC5, 0xC1, 0xE8, 0x58}};
// IReference<DateTime>
constexpr GUID kIReferenceDateTime{0x5541D8A7, 0x497C, 0x5AA4, {0x86, 0xFC, 0x77, 0x13, 0xAD, 0xBF, 0x2A, 0x2C}};

constexpr INT64 kTwelveHours = 43'200LL * 10'000'000LL;

std::string failure(HRESULT hr) { return hresult_text(hr); }

std::expected<void, std::string> make_notifier(std::string_view identity, RuntimeRef<IToastNotifier>& notifier) {
    RuntimeRef<IToastNotificationManagerStatics> manager;
    HRESULT hr = runtime_factory("Windows.UI.Notifications.ToastNotificationManager", kIToastNotificationManagerStatics,
                                 manager.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    const RuntimeText id(identity);
    hr = manager->CreateToastNotifierWithId(id.get(), notifier.put());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    return {};
}

// Now plus 12 hours, in whole milliseconds.
INT64 expiry_time() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const INT64 ticks = (static_cast<INT64>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks - ticks % 10'000 + kTwelveHours;
}

std::expected<void, std::string> set_expiry(IToastNotification* toast) {
    RuntimeRef<IPropertyValueStatics> values;
    HRESULT hr = runtime_factory("Windows.Foundation.PropertyValue", kIPropertyValueStatics, values.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    RuntimeRef<IInspectable> value;
    hr = values->CreateDateTime(expiry_time(), value.put());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    RuntimeRef<IInspectable> reference;
    hr = value->QueryInterface(kIReferenceDateTime, reference.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    hr = toast->put_ExpirationTime(reference.get());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    return {};
}

}  // namespace

namespace {

std::mutex& refusal_mutex() {
    static std::mutex mu;
    return mu;
}
std::optional<std::string>& refusal() {
    static std::optional<std::string> why;
    return why;
}

// Windows takes a notice it will not show without a word when the person or a policy switched
// notifications off: that is told as a refusal, so that the caller shows it another way.
std::expected<void, std::string> may_show(IToastNotifier* notifier) {
    INT32 setting = 0;
    if (FAILED(notifier->get_Setting(&setting))) return {};  // not said: shown, as before the setting existed
    switch (setting) {
        case 0: return {};
        case 1: return std::unexpected(std::string("notifications are switched off for velto in Windows' settings"));
        case 2: return std::unexpected(std::string("notifications are switched off in Windows' settings"));
        case 3: return std::unexpected(std::string("notifications are blocked by a group policy"));
        default: return std::unexpected(fmt::format("Windows shows no notifications of velto (setting {})", setting));
    }
}

}  // namespace

void detail::refuse_toasts(std::optional<std::string> why) {
    std::lock_guard lock(refusal_mutex());
    refusal() = std::move(why);
}

std::optional<std::string> detail::toast_refusal() {
    std::lock_guard lock(refusal_mutex());
    return refusal();
}

std::expected<ToastShown, std::string> show_toast_document(const ToastDocument& request) {
    if (auto why = detail::toast_refusal()) return std::unexpected(*why);
    ToastShown shown;
    // The document.
    RuntimeRef<IInspectable> instance;
    HRESULT hr = runtime_instance("Windows.Data.Xml.Dom.XmlDocument", instance.put());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    RuntimeRef<IXmlDocumentIO> io;
    if (hr = instance->QueryInterface(kIXmlDocumentIO, io.put_void()); FAILED(hr)) return std::unexpected(failure(hr));
    const RuntimeText xml(request.xml);
    if (hr = io->LoadXml(xml.get()); FAILED(hr)) return std::unexpected(failure(hr));
    RuntimeRef<IInspectable> document;
    if (hr = instance->QueryInterface(kIXmlDocument, document.put_void()); FAILED(hr))
        return std::unexpected(failure(hr));

    // The toast, its group and its expiry.
    RuntimeRef<IToastNotificationFactory> toasts;
    hr = runtime_factory("Windows.UI.Notifications.ToastNotification", kIToastNotificationFactory, toasts.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    RuntimeRef<IToastNotification> toast;
    if (hr = toasts->CreateToastNotification(document.get(), toast.put()); FAILED(hr))
        return std::unexpected(failure(hr));
    RuntimeRef<IToastNotification2> second;
    hr = toast->QueryInterface(kIToastNotification2, second.put_void());
    if (SUCCEEDED(hr)) {
        const RuntimeText group(request.group);
        hr = second->put_Group(group.get());
    }
    if (FAILED(hr)) {
        if (request.group_required == GroupRequired::Yes) return std::unexpected(failure(hr));
        shown.group_failure = failure(hr);
    }
    if (auto expiry = set_expiry(toast.get()); !expiry) shown.expiry_failure = expiry.error();

    // Shown under the identity.
    RuntimeRef<IToastNotifier> notifier;
    if (auto made = make_notifier(request.identity, notifier); !made) return std::unexpected(made.error());
    if (auto allowed = may_show(notifier.get()); !allowed) return std::unexpected(allowed.error());
    if (hr = notifier->Show(toast.get()); FAILED(hr)) return std::unexpected(failure(hr));
    return shown;
}

std::expected<void, std::string> remove_toast_group(std::string_view identity, std::string_view group) {
    RuntimeRef<IToastNotificationManagerStatics2> manager;
    HRESULT hr = runtime_factory("Windows.UI.Notifications.ToastNotificationManager",
                                 kIToastNotificationManagerStatics2, manager.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    RuntimeRef<IToastNotificationHistory> history;
    if (hr = manager->get_History(history.put()); FAILED(hr)) return std::unexpected(failure(hr));
    const RuntimeText group_text(group);
    const RuntimeText id(identity);
    if (hr = history->RemoveGroupWithId(group_text.get(), id.get()); FAILED(hr)) return std::unexpected(failure(hr));
    return {};
}

std::expected<NotifyPermission, std::string> notify_permission(std::string_view identity) {
    RuntimeRef<IToastNotifier> notifier;
    if (auto made = make_notifier(identity, notifier); !made) return std::unexpected(made.error());
    INT32 setting = 0;
    if (const HRESULT hr = notifier->get_Setting(&setting); FAILED(hr)) return std::unexpected(failure(hr));
    switch (setting) {
        case 0: return NotifyPermission::Allowed;
        case 1:
        case 2: return NotifyPermission::SwitchedOff;
        case 3:
        case 4: return NotifyPermission::Blocked;
        default: return NotifyPermission::Unknown;
    }
}

std::expected<void, OsError> register_toast_identity(std::string_view identity, std::string_view display_name) {
    RegistryKey key;
    const std::wstring path = L"Software\\Classes\\AppUserModelId\\" + to_wide(identity);
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    const std::wstring name = to_wide(display_name);
    status = RegSetValueExW(key.get(), L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return std::unexpected(registry_error(status));
    if (const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(to_wide(identity).c_str()); FAILED(hr))
        return std::unexpected(OsError{static_cast<std::int32_t>(hr), hresult_text(hr)});
    return {};
}

std::vector<ToastDocument> shown_toasts() { return {}; }

}  // namespace velto::platform
