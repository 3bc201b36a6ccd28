/*
 * Builds, in code, the fixed catalogue of built-in extensions: four records, each a list of shell
 * command lines with a title and an icon name. Two helpers fill the fields these lists never vary,
 * so every built-in has the same author and version and BuiltIn true, and every command has
 * Unsupported false and no note.
 */
#include "extensions/built_in_extensions.hpp"

namespace ketril {

namespace {

// The aggregate follows ExtensionCommand's field order: id, title, command line, icon,
// requiresProject, then Unsupported false and an empty Note.
ExtensionCommand command(const char* id, const char* title, const char* line, const char* icon, bool requiresProject) {
    return {id, title, line, icon, requiresProject, false, ""};
}

// The aggregate follows Extension's field order, with BuiltIn set to true.
Extension builtIn(const char* id, const char* name, const char* description, std::vector<ExtensionCommand> commands) {
    return {id, name, description, "Ketril Builder", "1.0.0", true, std::move(commands)};
}

}  // namespace

// A new vector is built on each call, so callers may change the records; requiresProject is false
// only for doctor, devices and firebase login.
std::vector<Extension> builtInExtensions() {
    return {
        builtIn("ketril.flutter.essentials", "Flutter Essentials",
                "Daily Flutter commands for project setup, diagnostics, and cleanup.",
                {
                    command("doctor", "Flutter Doctor", "flutter doctor -v", "fa-stethoscope", false),
                    command("devices", "List Devices", "flutter devices", "fa-mobile-screen", false),
                    command("pub-get", "Pub Get", "flutter pub get", "fa-download", true),
                    command("analyze", "Analyze", "flutter analyze", "fa-magnifying-glass-chart", true),
                    command("test", "Test", "flutter test", "fa-vial", true),
                    command("clean", "Clean + Pub Get", "flutter clean && flutter pub get", "fa-broom", true),
                }),
        builtIn("ketril.flutter.codegen", "Code Generation",
                "Build runner commands for Riverpod, Freezed, JSON serializable, and generated routes.",
                {
                    command("build-once", "Build Runner", "dart run build_runner build --delete-conflicting-outputs", "fa-gears", true),
                    command("watch", "Build Runner Watch", "dart run build_runner watch --delete-conflicting-outputs", "fa-eye", true),
                }),
        builtIn("ketril.flutter.release", "Release Toolkit", "Common release builds and app maintenance commands.",
                {
                    command("apk-release", "Build APK", "flutter build apk --release", "fa-box", true),
                    command("appbundle-release", "Build AppBundle", "flutter build appbundle --release", "fa-cubes", true),
                    command("web-release", "Build Web", "flutter build web --release --base-href=./", "fa-globe", true),
                    command("icons", "Launcher Icons", "dart run flutter_launcher_icons", "fa-icons", true),
                    command("splash", "Native Splash", "dart run flutter_native_splash:create", "fa-droplet", true),
                }),
        builtIn("ketril.flutter.firebase", "Firebase Helper",
                "Firebase and FlutterFire CLI shortcuts when those tools are installed.",
                {
                    command("login", "Firebase Login", "firebase login", "fa-fire", false),
                    command("configure", "FlutterFire Configure", "flutterfire configure", "fa-sliders", true),
                }),
    };
}

}  // namespace ketril
