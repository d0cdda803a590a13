# Every outside library, found once; targets link the imported names below.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PostgreSQL REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
