# Writes N made-up contacts as a CSV for `kestrune load contacts` (stdout), and every 1000th
# contact's "LastName,City,State" to QUERIES for the benchmark's criteria.
#   awk -v N=1000000 -v QUERIES=q.csv -f kestrune_generate.awk > contacts.csv
# Deterministic: the same N gives the same file. About 50,000 last names (some 20 contacts each),
# 1,000 cities, each in one of 50 states.
function pick(list, count) { return list[int(rand() * count) + 1] }
BEGIN {
  srand(20240611)
  nc = split("b d f g h k l m n p r s t v w", cons, " ")
  nv = split("a e i o u", vows, " ")
  # 250 stems times 200 endings: 50,000 last names.
  for (i = 0; i < 250; i++) stem[i + 1] = toupper(cons[i % nc + 1]) vows[int(i / nc) % nv + 1] cons[int(i / (nc * nv)) % nc + 1]
  for (i = 0; i < 200; i++) ending[i + 1] = vows[i % nv + 1] cons[int(i / nv) % nc + 1] vows[int(i / (nv * nc)) % nv + 1] "n"
  nf = split("James Mary John Patricia Robert Jennifer Michael Linda William Elizabeth David Barbara Richard Susan Joseph Jessica Thomas Sarah Charles Karen", first, " ")
  ns = split("AL AK AZ AR CA CO CT DE FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY", states, " ")
  nt = split("Mr Ms Dr Prof", titles, " ")
  print "ContactID,FullName,FirstName,LastName,Title,Company,Street,City,State,Country,PostalCode,Phone,Fax,Email,MapPath"
  for (id = 1; id <= N; id++) {
    f = pick(first, nf)
    l = pick(stem, 250) pick(ending, 200)
    c = int(rand() * 1000)
    city = "City" c
    state = states[c % ns + 1]
    phone = sprintf("%03d-555-%04d", 200 + c % 800, id % 10000)
    printf "%d,%s %s,%s,%s,%s,Company %d,%d Main St,%s,%s,USA,%05d,%s,,%s.%s@example.com,maps/%d\n",
           id, f, l, f, l, pick(titles, nt), id % 5000, id % 9999 + 1, city, state, c * 97 % 100000, phone,
           tolower(f), tolower(l), id
    if (id % 1000 == 0) print l "," city "," state > QUERIES
  }
}
