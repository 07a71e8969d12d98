// A petstore-like generation request shared by the generator, type-check and
// pipeline tests: path, query, header and body parameters (headers the HTTP
// client owns, Authorization and one named like a key header among them), an
// untagged operation, one with neither description nor summary, an unknown id.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "generate_spec/spec_records.h"

namespace quillory::generate_spec::testing {

inline json sample_config_json(const std::string& auth = "none", bool caching = false, bool rate_limiting = false) {
  json c = json::parse(R"({
    "spec": {
      "id": "petstore", "title": "Swagger Petstore", "version": "1.0.7",
      "baseUrl": "https://petstore.example.com/v2", "securitySchemes": {}, "source": "openapi",
      "collections": [
        {"id": "c-pet", "name": "Pet Store", "apis": [
          {"id": "get-pet", "operationId": "getPetById", "name": "Find pet by ID", "method": "GET",
           "path": "/pet/{petId}", "baseUrl": "https://petstore.example.com/v2",
           "description": "Returns a single pet",
           "parameters": [
             {"name": "petId", "in": "path", "required": true, "type": "integer"},
             {"name": "include", "in": "query", "type": "string"},
             {"name": "X-Trace-Id", "in": "header", "type": "string"},
             {"name": "x-shop-key", "in": "header", "type": "string"},
             {"name": "Authorization", "in": "header", "type": "string"}
           ],
           "tags": ["Pet Store", "animals"]},
          {"id": "add-pet", "name": "Add a new pet", "method": "POST", "path": "/pet",
           "baseUrl": "https://petstore.example.com/v2", "summary": "Add a pet to the store",
           "parameters": [
             {"name": "dry-run", "in": "query", "required": true, "type": "boolean"},
             {"name": "Content-Type", "in": "header", "required": true, "type": "string"},
             {"name": "Content-Length", "in": "header", "type": "string"},
             {"name": "Host", "in": "header", "type": "string"}
           ],
           "requestBody": {"contentType": "application/json", "required": true},
           "tags": ["Pet Store"]},
          {"id": "list-pets", "operationId": "list-pets", "name": "List pets", "method": "GET", "path": "/pets",
           "baseUrl": "https://petstore.example.com/v2", "parameters": [], "tags": ["Pet Store"]}
        ]},
        {"id": "c-default", "name": "Default", "apis": [
          {"id": "health", "operationId": "getHealth", "name": "Health", "method": "GET", "path": "/health",
           "baseUrl": "https://petstore.example.com/v2", "parameters": []},
          {"id": "not-selected", "name": "Other", "method": "GET", "path": "/other",
           "baseUrl": "https://petstore.example.com/v2", "parameters": [], "tags": ["other"]}
        ]}
      ]
    },
    "selectedApis": ["get-pet", "add-pet", "list-pets", "health", "missing-id"],
    "projectName": "petstore-server", "projectPath": "/tmp/unused",
    "features": {"auth": "none", "widgets": false, "errorHandling": "basic", "rateLimiting": false,
                 "caching": false, "healthChecks": true}
  })");
  c["features"]["auth"] = auth;
  c["features"]["caching"] = caching;
  c["features"]["rateLimiting"] = rate_limiting;
  return c;
}

inline GenerationConfig read_or_fail(const json& j) {
  auto r = read_generation_config(j);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : GenerationConfig{};
}

}  // namespace quillory::generate_spec::testing
