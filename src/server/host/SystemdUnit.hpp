// The systemd units of KestrinService: their text, installation, removal and systemctl calls.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin {

inline constexpr const char* kServiceName = "KestrinService";
inline constexpr const char* kServiceDisplayName = "Kestrin Service";
inline constexpr const char* kServiceDescription = "That's a great winservice! :)";

// Where unit files go: KESTRIN_SYSTEMD_DIR, else /etc/systemd/system.
std::filesystem::path systemd_unit_dir();
// True when the machine runs systemd (systemctl calls are made only then).
bool systemd_present();

// The service unit running `executable`, and the timer that starts it two minutes after boot.
std::string service_unit_text(const std::filesystem::path& executable);
std::string delayed_timer_text();

// Writes the units, reloads systemd and enables the service (or, delayed, its timer). Returns an exit status.
int install_service(const std::filesystem::path& executable, bool delayed);
// Disables the units and deletes them. Returns an exit status.
int remove_service();
// systemctl <verb> KestrinService.service. Returns an exit status.
int systemctl_service(const std::string& verb);

}  // namespace kestrin
