-- wrk: POST /api/runs with bodies from a file, one JSON body a line, none sent twice: thread
-- i of n sends lines i, i + n, i + 2n, ... Each thread counts its 201s and other answers.
local threads = {}
local count = 0

function setup(thread)
  thread:set("index", count)
  count = count + 1
  table.insert(threads, thread)
end

function init(args)
  local mine = {}
  local i = 0
  for line in io.lines(args[1]) do
    if i % tonumber(args[2]) == index then table.insert(mine, line) end
    i = i + 1
  end
  bodies = mine
  next_body = 1
  created = 0
  refused = 0
  ran_out = 0
end

function request()
  local body = bodies[next_body]
  if body == nil then
    ran_out = 1
    wrk.thread:stop()
    body = bodies[1]
  end
  next_body = next_body + 1
  return wrk.format("POST", "/api/runs", {["Content-Type"] = "application/json"}, body)
end

function response(status, headers, body)
  if status == 201 then created = created + 1 else refused = refused + 1 end
end

function done(summary, latency, requests)
  local c, r, out = 0, 0, 0
  for _, t in ipairs(threads) do
    c = c + t:get("created")
    r = r + t:get("refused")
    out = out + t:get("ran_out")
  end
  io.write(string.format("created %d refused %d seconds %.3f ran_out %d\n", c, r,
                         summary.duration / 1e6, out))
end
