-- wrk script for `kestrune serve`: POSTs a LastName criteria document, cycling through the
-- LastName,City,State lines of the file given after "--".
--   wrk -c32 -d10s --latency -s kestrune_wrk.lua http://127.0.0.1:PORT/contacts -- queries.csv
local bodies = {}
local next_body = 0

function init(args)
  for line in io.lines(args[1]) do
    local last = line:match("^([^,]*),")
    if last then
      local fields = {}
      for i = 1, 15 do fields[i] = "<F/>" end
      fields[4] = "<F>" .. last .. "</F>"  -- node 3: LastName
      bodies[#bodies + 1] = "<Criteria>" .. table.concat(fields) .. "</Criteria>"
    end
  end
  next_body = math.random(#bodies)
end

function request()
  next_body = next_body % #bodies + 1
  return wrk.format("POST", nil, { ["Content-Type"] = "text/xml" }, bodies[next_body])
end
