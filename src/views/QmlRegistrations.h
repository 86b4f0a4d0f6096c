#pragma once

#include "capture/CaptureSelfTest.h"
#include "capture/HotkeyManager.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "core/MerrowTypes.h"
#include "render/AnswerBlockModel.h"
#include "services/BackendStatus.h"
#include "services/GlobalRelaySyncService.h"
#include "services/GroqService.h"
#include "services/UpdateService.h"

#include <QJSEngine>
#include <QQmlEngine>

// QML names for types that live in merrow_core, which knows nothing of QML.

// A process-wide instance handed to QML, which must never delete it.
template <class T> T *sharedForQml(T *instance)
{
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

struct AppStateForeign {
    Q_GADGET
    QML_FOREIGN(AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON
public:
    static AppState *create(QQmlEngine *, QJSEngine *) { return sharedForQml(AppState::shared()); }
};

struct RelaySyncForeign {
    Q_GADGET
    QML_FOREIGN(GlobalRelaySyncService)
    QML_NAMED_ELEMENT(RelaySync)
    QML_SINGLETON
public:
    static GlobalRelaySyncService *create(QQmlEngine *, QJSEngine *)
    {
        return sharedForQml(GlobalRelaySyncService::shared());
    }
};

// Which hotkeys this session could register, and why not.
struct HotkeyManagerForeign {
    Q_GADGET
    QML_FOREIGN(HotkeyManager)
    QML_NAMED_ELEMENT(HotkeyManager)
    QML_SINGLETON
public:
    static HotkeyManager *create(QQmlEngine *, QJSEngine *)
    {
        return sharedForQml(HotkeyManager::shared());
    }
};

struct MerrowTypesForeign {
    Q_GADGET
    QML_FOREIGN(MerrowTypes)
    QML_NAMED_ELEMENT(Merrow)
    QML_UNCREATABLE("Merrow holds enumerations only.")
};

struct AnswerBlockModelForeign {
    Q_GADGET
    QML_FOREIGN(AnswerBlockModel)
    QML_NAMED_ELEMENT(AnswerBlockModel)
};

struct GroqServiceForeign {
    Q_GADGET
    QML_FOREIGN(GroqService)
    QML_NAMED_ELEMENT(GroqService)
    QML_SINGLETON
public:
    static GroqService *create(QQmlEngine *, QJSEngine *)
    {
        return sharedForQml(GroqService::shared());
    }
};

struct UpdateServiceForeign {
    Q_GADGET
    QML_FOREIGN(UpdateService)
    QML_NAMED_ELEMENT(UpdateService)
    QML_SINGLETON
public:
    static UpdateService *create(QQmlEngine *, QJSEngine *)
    {
        return sharedForQml(UpdateService::shared());
    }
};

// `CaptureSelfTest { id: check }`, then `check.run()`; `verdictText`, `explanation` and
// `grab` (for a RoundedImage) follow with `finished`.
struct CaptureSelfTestForeign {
    Q_GADGET
    QML_FOREIGN(CaptureSelfTest)
    QML_NAMED_ELEMENT(CaptureSelfTest)
};

// Main() makes the delegate before any view can ask for it.
struct AppDelegateForeign {
    Q_GADGET
    QML_FOREIGN(AppDelegate)
    QML_NAMED_ELEMENT(AppDelegate)
    QML_SINGLETON
public:
    static AppDelegate *create(QQmlEngine *, QJSEngine *) { return sharedForQml(AppDelegate::instance()); }
};

// Main() makes the one that knows the embedded backend; a view shown without it asks the
// configured backend all the same.
struct BackendStatusForeign {
    Q_GADGET
    QML_FOREIGN(BackendStatus)
    QML_NAMED_ELEMENT(BackendStatus)
    QML_SINGLETON
public:
    static BackendStatus *create(QQmlEngine *, QJSEngine *)
    {
        BackendStatus *status = BackendStatus::instance();
        if (!status) status = new BackendStatus(AppState::shared()->config(), nullptr, AppState::shared());
        return sharedForQml(status);
    }
};
